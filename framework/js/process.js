if(window.selvarin){window.selvarin.process={};}
